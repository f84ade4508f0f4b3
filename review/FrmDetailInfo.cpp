#include "FrmDetailInfo.h"

#include "CCommonUtils.h"
#include "JxResourceMgr.h"
#include "VqData.h"
#include "VqFileItem.h"

#include <QLayout>
#include <QTimer>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Breaks words wider than the given width so that long file names wrap
// (Latin-1 text only; other scripts wrap by themselves).
QString breakLongWords(const QString& text, const QFontMetrics& fm, int width)
{
    if (width <= 20)
        return text;
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return text;
    const int limit = width - 20;
    QString out;
    QString word;
    auto flush = [&]() {
        QString line;
        for (const QChar c : qAsConst(word)) {
            if (!line.isEmpty() && fm.horizontalAdvance(line + c) > limit) {
                out += line + QLatin1Char('\n');
                line.clear();
            }
            line += c;
        }
        out += line;
        word.clear();
    };
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char(' ')) {
            flush();
            out += c;
        } else {
            word += c;
        }
    }
    flush();
    return out;
}

} // namespace

FrmDetailInfo::FrmDetailInfo(QWidget* parent) : QFrame(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("FrmDetailInfo"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    lblNameValue = addRow("wdgName", "lblNameKey", "lblNameValue", &lblNameKey);
    lblSizeValue = addRow("wdgSize", "lblSizeKey", "lblSizeValue", &lblSizeKey);
    lblFormatValue = addRow("wdgFormat", "lblFormatKey", "lblFormatValue", &lblFormatKey);
    lblTimeValue = addRow("wdgTime", "lblTimeKey", "lblTimeValue", &lblTimeKey);
    lblLocateValue = addRow("wdgLocate", "lblLocateKey", "lblLocateValue", &lblLocateKey);
    lblDeviceTypeValue = addRow("wdgDevice", "lblDeviceKey", "lblDeviceTypeValue", &lblDeviceKey);
    retranslateUi();
}

QLabel* FrmDetailInfo::addRow(const char* rowName, const char* keyName, const char* valueName, QLabel** key)
{
    auto* row = new QWidget(this);
    row->setObjectName(QLatin1String(rowName));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    *key = new QLabel(row);
    (*key)->setObjectName(QLatin1String(keyName));
    (*key)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* value = new QLabel(row);
    value->setObjectName(QLatin1String(valueName));
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    value->setWordWrap(true);
    value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    h->addWidget(*key);
    h->addWidget(value);
    layout()->addWidget(row);
    return value;
}

void FrmDetailInfo::retranslateUi()
{
    lblNameKey->setText(tr("Name:"));
    lblSizeKey->setText(tr("Size:"));
    lblFormatKey->setText(tr("Format:"));
    lblTimeKey->setText(tr("Date taken:"));
    lblLocateKey->setText(tr("Place taken:"));
    lblDeviceKey->setText(tr("Camera model:"));
}

void FrmDetailInfo::setValueText(QLabel* label, const QString& text)
{
    label->setText(text.isEmpty() ? QStringLiteral("N/A") : text);
}

void FrmDetailInfo::showDetail(bool show, int index)
{
    m_shown = show;
    ++m_fitGeneration;  // a pending fit of an earlier showing is void
    if (!show) {
        move(-1000, -1000);
        resize(0, 0);
        return;
    }
    if (index < 0)
        return;
    auto* file = m_data ? dynamic_cast<VqFileItem*>(m_data->at(index, true)) : nullptr;
    if (file) {
        retranslateUi();
        const int width = int(JxResourceMgr::getZoomDPI() * 200);
        lblNameValue->setText(breakLongWords(file->value(0), lblNameValue->fontMetrics(), width));
        setValueText(lblSizeValue, CCommonUtils::fileSizeToString(file->size(), 'f', 2));
        const VqFileItem::DetailInfo& info = file->detailInfo();
        setValueText(lblFormatValue, info.format);
        setValueText(lblTimeValue, info.dateTaken);
        setValueText(lblLocateValue, info.placeTaken);
        setValueText(lblDeviceTypeValue, info.cameraModel);
    }
    // Called from inside a mouse handler whose event, index and option must
    // stay valid: no events are run here. The layout is brought up to date
    // directly, so the caller can place the pop-up by its size at once; the
    // labels' own size changes (fonts polished, wrapped lines) arrive as
    // posted events, and one queued pass afterwards takes them in.
    fitToContents();
    const quint64 generation = ++m_fitGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (m_shown && generation == m_fitGeneration)
            fitToContents();
    });
}

void FrmDetailInfo::fitToContents()
{
    // Style sheets and fonts are applied at polish time, which otherwise
    // waits for the next show or event pass.
    ensurePolished();
    if (layout()) {
        layout()->invalidate();
        layout()->activate();
    }
    adjustSize();
    resize(sizeHint().width(), sizeHint().height() + 30);
}

void FrmDetailInfo::leaveEvent(QEvent* event)
{
    m_shown = false;
    move(-1000, -1000);
    resize(0, 0);
    QFrame::leaveEvent(event);
}
