#pragma once
// The product recommendation shown after a recovery: picture, title,
// numbered tips, "Free Download" (or "Launch" for an installed product) and
// "Don't remind me again". Links open in the browser (web addresses only);
// one that cannot be opened is told with its address.

#include "JxDialogBase.h"

#include <QColor>

namespace Ui {
class dlgRecommend;
}

class dlgRecommend : public JxDialogBase {
    Q_OBJECT
    // Colour of links in the texts (their "$COLOR"), set by the skin.
    Q_PROPERTY(QColor colorLink READ colorLink WRITE setColorLink)
public:
    explicit dlgRecommend(QWidget* parent = nullptr);
    ~dlgRecommend() override;

    QColor colorLink() const { return m_colorLink; }
    void setColorLink(const QColor& color) { m_colorLink = color; }

    // Fills the texts and chooses the button; call after the style sheet
    // was applied (ensurePolished) and before exec().
    void buildContent();

public slots:
    void accept() override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString withLinkColor(QString text) const;
    void openLink(const QString& link);
    // Opens a web page of the offer; says so over `over` when it cannot.
    static void openWebPage(QWidget* over, const QString& link);

    Ui::dlgRecommend* ui;
    QColor m_colorLink;
};
