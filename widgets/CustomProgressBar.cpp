/*
 * Parses the skin's strings into pictures, borders and colours, then picks one of two ways to
 * paint. With both pictures and a non-zero left border, the bar draws the groove, the chunk over
 * it and then the text itself; otherwise the style paints and only the text colour is set, through
 * the palette. The setters may come in any order, since the mode is worked out again at each
 * paint.
 */
#include "CustomProgressBar.h"

#include "BorderImage.h"
#include "CCommonUtils.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

CustomProgressBar::CustomProgressBar(QWidget* parent)
    : QProgressBar(parent)
{
}

CustomProgressBar::~CustomProgressBar() = default;

void CustomProgressBar::setProgressPixmap(const QString& spec)
{
    // The string is kept even when it is rejected below, so the getter returns the last text set
    // while the pictures stay as they were.
    m_pixmapSpec = spec;
    const QStringList parts = spec.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return;
    m_groove = CCommonUtils::getPixmapFromString(parts.at(0));
    m_chunk = CCommonUtils::getPixmapFromString(parts.at(1));
    update();
}

void CustomProgressBar::setProgressMargin(const QString& spec)
{
    m_marginSpec = spec;
    const QStringList parts = spec.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return;
    // Text that is no number counts as 0.
    m_top = parts.at(0).trimmed().toInt();
    m_right = parts.at(1).trimmed().toInt();
    m_bottom = parts.at(2).trimmed().toInt();
    m_left = parts.at(3).trimmed().toInt();
    update();
}

void CustomProgressBar::setTextColor(const QString& spec)
{
    m_colorSpec = spec;
    const QStringList parts = spec.split(QLatin1Char('*'), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return;
    m_lowColor = QColor(parts.at(0).trimmed());
    m_highColor = QColor(parts.at(1).trimmed());
    update();
}

bool CustomProgressBar::isPictureMode() const
{
    return !m_chunk.isNull() && !m_groove.isNull() && m_left != 0;
}

// High colour past half way. The value is deliberately not reduced by the
// minimum: the skins' colours were chosen for bars that start at 0.
QColor CustomProgressBar::colorForValue() const
{
    // 64-bit arithmetic keeps the range and the product from overflowing int. The division drops
    // the fraction, so with a range of 200 a value of 101 gives 50 and stays low, while 102 gives
    // 51 and turns high.
    const qint64 range = qint64(maximum()) - minimum();
    if (range <= 0)
        return m_lowColor;
    return qint64(value()) * 100 / range > 50 ? m_highColor : m_lowColor;
}

void CustomProgressBar::paintEvent(QPaintEvent* e)
{
    if (!isPictureMode()) {
        if (minimum() != maximum()) {
            QPalette pal = palette();
            pal.setColor(QPalette::Text, colorForValue());
            setPalette(pal);
        }
        QProgressBar::paintEvent(e);
        return;
    }

    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QStyleOptionProgressBar opt;
    initStyleOption(&opt);
    const QRect groove = style()->subElementRect(QStyle::SE_ProgressBarGroove, &opt, this);
    const int w = groove.width();
    const int h = groove.height();

    QImage img;
    if (buildBorderImage(img, QSize(w, h), m_groove, m_left, m_top, m_right, m_bottom))
        painter.drawImage(groove.topLeft(), img);

    // An empty range (a bar that waits for its total) shows the bare groove.
    const qint64 range = qint64(maximum()) - minimum();
    if (range > 0) {
        // Value 30 in 0 to 100 on a groove 200 wide gives c = 60. Widths of 1 or less draw no
        // chunk, which also covers a reset bar, whose value lies below the minimum.
        const qint64 c = (qint64(value()) - minimum()) * w / range;
        if (c > 1 && buildBorderImage(img, QSize(int(qMin<qint64>(c, w)), h), m_chunk, m_left, m_top, m_right, m_bottom))
            painter.drawImage(groove.topLeft(), img);
    }

    if (opt.textVisible) {
        painter.setPen(colorForValue());
        painter.setFont(font());
        painter.drawText(groove, Qt::AlignCenter, opt.text);
    }
}
