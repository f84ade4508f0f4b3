/*
 * Checks how a chat picture is scaled and laid out when one logical pixel covers two screen
 * pixels. Each row saves an image file of a given size, puts it in a one-message chat and shows
 * that chat in a detail widget. The test then compares the item's pixmap with the rectangle the
 * delegate reserves for it. The scale factor is set in main before the application object exists,
 * and every expected number depends on it.
 */
#include "WhatsappDetailWdg.h"

#include "VqRecords.h"

#include <QListView>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

// WhatsApp pictures on a double-density screen: shown at their logical size
// with twice the pixels, so they stay sharp.
class TstChatViewsHiDpi : public QObject {
    Q_OBJECT
private slots:
    void picturesKeepTheirPixels_data();
    void picturesKeepTheirPixels();
};

void TstChatViewsHiDpi::picturesKeepTheirPixels_data()
{
    QTest::addColumn<QSize>("file");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("large photo") << QSize(1000, 500) << QSize(200, 100) << 2.0;
    // The longer side is cut to 200 pixels and the other follows: 300 * 200 / 900 is 66.7, taken
    // down to 66.
    QTest::newRow("tall photo") << QSize(300, 900) << QSize(66, 200) << 2.0;
    // Fits the box already: drawn pixel for pixel, at twice its logical size.
    QTest::newRow("small picture") << QSize(150, 80) << QSize(150, 80) << 1.0;
}

void TstChatViewsHiDpi::picturesKeepTheirPixels()
{
    QFETCH(QSize, file);
    QFETCH(QSize, pixels);
    QFETCH(qreal, ratio);
    // Checked first because the expected ratios and layout sizes only hold at a factor of 2.
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage img(file, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    QVERIFY(img.save(path));

    VqWhatsappChat chat;
    auto* m = new VqWhatsappMsg;
    m->setType(VqWhatsappMsg::Image);
    m->setContent(QStringLiteral("caption"));
    m->setMedia(path);
    chat.addMessage(m);
    WhatsappDetailWdg w;
    w.setMediaFolders({dir.path()});
    w.setChat(&chat, false);
    w.resize(800, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStandardItemModel* model = w.chartModel()->model();
    QCOMPARE(model->rowCount(), 1); // no date: no date row
    // Polls while events run, because a view may lay out its rows only after it is shown.
    QTRY_VERIFY(w.listView()->visualRect(model->index(0, 0)).isValid());

    auto* item = static_cast<WhatsappChartItem*>(model->item(0));
    const QPixmap pm = item->picture(false);
    QCOMPARE(pm.size(), pixels);
    QCOMPARE(pm.devicePixelRatio(), ratio);
    auto* d = qobject_cast<WhatsappChartDelegate*>(w.listView()->itemDelegate());
    QStyleOptionViewItem opt;
    opt.rect = w.listView()->visualRect(model->index(0, 0));
    const chatview::BubbleLayout l = d->messageLayout(opt, model->index(0, 0));
    // The layout works in logical units, so the pixel size is divided by the ratio: 200x100 at 2.0
    // takes 100x50, while 150x80 at 1.0 stays 150x80.
    QCOMPARE(l.picture.size(), QSize(qRound(pixels.width() / ratio), qRound(pixels.height() / ratio)));
    QVERIFY(l.bubble.contains(l.picture));
}

int main(int argc, char** argv)
{
    // A double-density screen, before the application exists.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TstChatViewsHiDpi test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_chatviewshidpi.moc"
