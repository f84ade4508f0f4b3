/*
 * Fills in a JxMessageBox on the stack, adjusts its inner widgets, found by object name, then runs
 * it modally and returns what exec() gives.
 */
#include "UICommonDialogs.h"

#include "JxMessageBox.h"
#include "JxProductInfo.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

int UICommonDialogs::messageBox(QWidget* parent, const QString& text, int buttons, int defaultButton,
                                const QString& okText, const QString& cancelText)
{
    JxMessageBox box(parent);
    box.setMsgTitle(JxProductInfo::instance()->productName());
    box.setLabelInfo(text);
    box.setIcon(1);
    box.setButtons(buttons);
    box.setDefaultButton(defaultButton);
    if (QLabel* label = box.findChild<QLabel*>(QStringLiteral("labelinfo")))
        label->setTextInteractionFlags(label->textInteractionFlags() | Qt::TextSelectableByMouse);
    // Comes after setButtons(), so the lookups below see the buttons the caller asked for.
    if (auto* bb = box.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
        if (!okText.trimmed().isEmpty()) {
            if (QPushButton* b = bb->button(QDialogButtonBox::Ok))
                b->setText(okText);
        }
        if (!cancelText.trimmed().isEmpty()) {
            // button() gives null when the box has no Cancel button; cancelText is then ignored.
            if (QPushButton* b = bb->button(QDialogButtonBox::Cancel))
                b->setText(cancelText);
        }
    }
    // Done last, because the replaced button texts can change the size needed.
    box.adjustSize();
    return box.exec();
}
