#include "CustomTextEdit.h"

#include <QEvent>
#include <QPainter>

TextWidget::TextWidget(QWidget* parent)
    : QWidget(parent)
{
}

TextWidget::~TextWidget() = default;

void TextWidget::setText(const QString& text)
{
    m_text = text;
    update();
}

void TextWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QColor(Qt::lightGray));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
}

CustomTextEdit::CustomTextEdit(QWidget* parent)
    : QTextEdit(parent)
    , m_overlay(new TextWidget(this))
{
    // Clicks must reach the edit below the placeholder, so that a click into
    // the empty field gives it the focus.
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_overlay->installEventFilter(this);
    m_overlay->hide();
}

CustomTextEdit::~CustomTextEdit() = default;

void CustomTextEdit::setPlaceholder(const QString& text)
{
    m_placeholder = text;
    m_overlay->setText(text);
    viewport()->update();
}

bool CustomTextEdit::eventFilter(QObject* watched, QEvent* e)
{
    // The overlay is only a picture: nothing but its painting goes through.
    if (watched == m_overlay && e->type() != QEvent::Paint)
        return true;
    return QTextEdit::eventFilter(watched, e);
}

void CustomTextEdit::paintEvent(QPaintEvent* e)
{
    QTextEdit::paintEvent(e);
    if (toPlainText().isEmpty() && !m_placeholder.isEmpty()) {
        m_overlay->setFont(font());
        const QRect r = rect().adjusted(6, 4, 0, 0);
        if (m_overlay->geometry() != r)
            m_overlay->setGeometry(r);
        if (!m_overlay->isVisible()) {
            m_overlay->show();
            m_overlay->raise();
        }
    } else if (m_overlay->isVisible()) {
        m_overlay->hide();
    }
}
