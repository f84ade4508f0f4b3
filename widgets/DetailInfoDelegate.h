#pragma once
// Interface of an item delegate that shows hover details in a pop-up of its
// own. A list that the mouse leaves asks such a delegate to close the pop-up.
// A delegate implements it and lists it with Q_INTERFACES(DetailInfoDelegate),
// so the list recognises it through the meta-object (qobject_cast).

#include <QObject>

class DetailInfoDelegate {
public:
    virtual ~DetailInfoDelegate() = default;
    virtual void hideDetailInfo() = 0;
};

#define DetailInfoDelegate_iid "com.kalderon.widgets.DetailInfoDelegate/1.0"
Q_DECLARE_INTERFACE(DetailInfoDelegate, DetailInfoDelegate_iid)
