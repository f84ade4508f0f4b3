#include "PlaceholderFields.h"

#include "JxPlaceholderHint.h"
#include "JxResourceMgr.h"

#include <QHash>
#include <QImage>
#include <QtTest>

#include <cmath>

// A placeholder reads as a hint, not as typed text, in both skins: on the
// real dialogs and pages the empty field's glyphs are drawn in the hint
// colour, clearly apart from the colour typed text takes there, and still
// readable on the field's background.
class TstPlaceholders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void readsAsHint_data();
    void readsAsHint();

private:
    std::unique_ptr<PlaceholderFields> m_fields;
};

namespace {
double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

int distance(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// What the inside of a field shows: its background (the colour most pixels
// have) and the glyph pixel farthest from it, which carries the pen's
// colour where a stem covers the pixel whole.
struct Drawn {
    QColor background;
    QColor ink;
};

Drawn drawn(QLineEdit* edit)
{
    const QImage image = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Inside the border, on the text's line.
    const QRect inside = edit->rect().adjusted(3, 3, -3, -3).intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    Drawn d;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            d.background = QColor::fromRgb(it.key());
        }
    int farthest = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const int dist = distance(QColor::fromRgb(it.key()), d.background);
        if (dist > farthest) {
            farthest = dist;
            d.ink = QColor::fromRgb(it.key());
        }
    }
    return d;
}
} // namespace

void TstPlaceholders::initTestCase()
{
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(QStringLiteral("default")));
    m_fields = std::make_unique<PlaceholderFields>();
}

void TstPlaceholders::cleanupTestCase()
{
    m_fields.reset();
}

void TstPlaceholders::readsAsHint_data()
{
    QTest::addColumn<QString>("skin");
    QTest::addColumn<QString>("field");
    for (const char* skin : {"default", "dark"})
        for (const PlaceholderField& f : m_fields->fields())
            QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(QLatin1String(skin), f.name)))
                << QString::fromLatin1(skin) << f.name;
}

void TstPlaceholders::readsAsHint()
{
    QFETCH(QString, skin);
    QFETCH(QString, field);
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));
    QLineEdit* edit = nullptr;
    for (const PlaceholderField& f : m_fields->fields())
        if (f.name == field)
            edit = f.edit;
    QVERIFY(edit);
    edit->clearFocus();
    edit->clear();
    edit->resize(qMax(edit->width(), 220), qMax(edit->height(), 28));

    const QColor text = edit->palette().color(QPalette::Text);
    const QColor hint = edit->palette().color(QPalette::PlaceholderText);
    const Drawn empty = drawn(edit);
    const QString seen = QStringLiteral("hint %1, text %2, drawn %3 on %4")
                             .arg(hint.name(), text.name(), empty.ink.name(), empty.background.name());
    // The glyphs are drawn in the hint colour...
    QVERIFY2(distance(empty.ink, hint) <= 40, qPrintable(seen));
    // ...which is plainly not the text colour, and dimmer than it on this
    // background, yet readable.
    QVERIFY2(contrast(hint, text) >= 1.8, qPrintable(seen));
    QVERIFY2(contrast(hint, empty.background) < contrast(text, empty.background) * 0.6, qPrintable(seen));
    QVERIFY2(contrast(hint, empty.background) >= 2.5, qPrintable(seen));

    // Typed text, measured the same way, comes out in the text colour.
    edit->setText(QStringLiteral("Typed 123"));
    const Drawn typed = drawn(edit);
    edit->clear();
    QVERIFY2(distance(typed.ink, text) <= 40,
             qPrintable(QStringLiteral("typed %1, text %2").arg(typed.ink.name(), text.name())));
}

QTEST_MAIN(TstPlaceholders)
#include "tst_placeholders.moc"
