#include "DialogGallery.h"

#include "JxDialogBase.h"
#include "JxResourceMgr.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QHash>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QtTest>

// Every dialog of a recovery wears the skin: the drawn frame and title bar,
// the skin's colours with readable text, its pictures, buttons without the
// desktop's stock icons. A dialog that falls back to a plain system box fails.
class TstDialogSkins : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void skinned_data();
    void skinned();
};

namespace {
// A desktop that puts its stock icons on dialog buttons, as several Linux
// desktops do; the skin must keep them off.
class IconDesktopStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// The colour most of the area shows: its background.
QColor dominantColor(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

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
} // namespace

void TstDialogSkins::initTestCase()
{
    qputenv("KALDERON_RESOURCES", KAL_SOURCE_RESOURCES);
    QApplication::setStyle(new IconDesktopStyle(QStringLiteral("Fusion")));
}

void TstDialogSkins::skinned_data()
{
    QTest::addColumn<QString>("skin");
    QTest::addColumn<int>("index");
    const QVector<GalleryDialog> dialogs = galleryDialogs();
    for (const char* skin : {"default", "dark"})
        for (int i = 0; i < dialogs.size(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(QLatin1String(skin), dialogs.at(i).name)))
                << QString::fromLatin1(skin) << i;
}

void TstDialogSkins::skinned()
{
    QFETCH(QString, skin);
    QFETCH(int, index);
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));
    const GalleryDialog entry = galleryDialogs().at(index);

    QWidget host;
    host.resize(900, 600);
    host.show();
    QWidget* w = entry.make(&host);
    QVERIFY(w);
    QMetaObject::invokeMethod(w, "show");
    QVERIFY(QTest::qWaitForWindowExposed(w->window()));
    const QImage image = w->grab().toImage();

    // A dialog draws its own frame and title bar, the title says something.
    QWidget* titleBar = nullptr;
    if (auto* dlg = qobject_cast<JxDialogBase*>(w)) {
        titleBar = dlg->titleBar();
        QVERIFY(titleBar);
        QVERIFY(dlg->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dlg->frameColor().isValid());
        auto* title = titleBar->findChild<QLabel*>(QStringLiteral("jxDialogTitleText"));
        QVERIFY(title);
        QVERIFY(!title->text().isEmpty());
    }

    // The skin's background, not the desktop's stock grey box.
    const int top = titleBar ? titleBar->height() : 0;
    const QColor body = dominantColor(image, QRect(0, top, image.width(), image.height() - top));
    const QColor stock = w->style()->standardPalette().color(QPalette::Window);
    QVERIFY2(body != stock, qPrintable(body.name()));
    if (titleBar) {
        const QColor bar = dominantColor(image, titleBar->geometry());
        QVERIFY2(contrast(bar, body) > 1.2, qPrintable(bar.name() + QLatin1Char('/') + body.name()));
    }

    // Every text reads well against what lies under it.
    for (QLabel* label : w->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(w) || label->text().isEmpty() || label->width() < 4 || label->height() < 4)
            continue;
        const QRect area(label->mapTo(w, QPoint(0, 0)), label->size());
        const QColor under = dominantColor(image, area);
        const QColor text = label->palette().color(label->foregroundRole());
        QVERIFY2(contrast(text, under) >= 3.0,
                 qPrintable(QStringLiteral("%1: %2 on %3").arg(label->objectName(), text.name(), under.name())));
    }

    // Pictures come from the skin.
    if (!entry.pictureLabel.isEmpty()) {
        auto* picture = w->findChild<QLabel*>(entry.pictureLabel);
        QVERIFY(picture);
        QVERIFY(picture->pixmap() && !picture->pixmap()->isNull());
    }
    for (const char* pix : {"informationPix", "questionPix", "warningPix"}) {
        const QVariant path = w->property(pix);
        if (path.isValid())
            QVERIFY2(!QPixmap(path.toString()).isNull(), pix);
    }

    // Buttons carry words, never the desktop's stock icons, whatever the
    // desktop would add to a button box.
    for (QDialogButtonBox* box : w->findChildren<QDialogButtonBox*>())
        QCOMPARE(box->style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons, nullptr, box), 0);
    for (QPushButton* button : w->findChildren<QPushButton*>()) {
        QVERIFY2(button->icon().isNull(), qPrintable(button->text()));
        QVERIFY(!button->text().isEmpty());
        // ...and their whole words.
        if (button->isVisibleTo(w))
            QVERIFY2(button->width() >= button->fontMetrics().horizontalAdvance(button->text().remove(QLatin1Char('&'))),
                     qPrintable(button->text()));
    }
    delete w;
}

QTEST_MAIN(TstDialogSkins)
#include "tst_dialogskins.moc"
