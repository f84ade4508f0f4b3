#pragma once
// A widget of a page's form found by its object name, as a user's view of
// the page would name it: the tests reach page widgets this way instead of
// through the page's generated form class, which stays the page's own.
// The name must be unique under the root; a missing or doubled name stops
// the test with a message naming it (a page that lost or duplicated a
// widget is a fault, not a skip).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

template <class T = QWidget>
T* formChild(const QObject& root, const char* name)
{
    const QList<T*> found = root.findChildren<T*>(QString::fromLatin1(name));
    if (found.size() != 1)
        qFatal("%d objects of the wanted type named \"%s\" under \"%s\" (%s); expected one", int(found.size()), name,
               qPrintable(root.objectName()), root.metaObject()->className());
    return found.first();
}
