// The review inside the program's window at its default size, in each skin,
// with a scan that holds deleted records: the window keeps its size when the
// result opens, the banner about deleted records takes its own room (covering
// no header, box, field, row or card) and names the kind on screen, the
// columns' titles, dates and phone numbers read whole, and the detail pane
// shows every field of the current row: a date, a phone number and an e-mail
// address on one line. The overview names a device with a long name in
// reading order, and the tree's selected device keeps its picture visible.

#include "BoxAnswers.h"
#include "BackupFixture.h"
#include "CDevice.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "FileFilterConfiguration.h"
#include "FrmDataInvalidTip.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "NotePasswordCache.h"
#include "PasswordTestEnv.h"
#include "ProgramLauncher.h"
#include "RecordFixture.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqRecords.h"
#include "VqTableDelegate.h"
#include "VqTableModel.h"
#include "detail/CContactFrame.h"
#include "detail/CContactWidget.h"
#include "detail/NoteWidget.h"
#include "detail/frmDetailNote.h"
#include "frmRecoverReview.h"
#include "../support/LeaveAnswer.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The program's window at its default size on a screen of 1280x1024.
const QSize kWindowSize(1042, 708);
const QString kDeviceName = QString::fromUtf8("Casey Montgomery-Richardson\xE2\x80\x99s iPhone Pro");
const QString kPhone = QStringLiteral("+1 (615) 555-0170");
const QString kEmail = QStringLiteral("casey@example.com");

QRect inWindow(QWidget* w, const QRect& r, QWidget* window)
{
    return QRect(w->mapTo(window, r.topLeft()), r.size());
}

QRect inWindow(QWidget* w, QWidget* window)
{
    return inWindow(w, w->rect(), window);
}

QString describe(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TstReviewGeometry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void defaultSizeReview_data();
    void defaultSizeReview();

private:
    void openReview(const QString& skin);
    void closeReview();
    void addDeletedRecords();
    void select(int kind);
    void checkWindowSize();
    void checkColumns(int kind, const QList<int>& wholeColumns);
    void checkBanner(int kind);
    void checkDetailFields(int kind);
    void checkDeviceHeader();
    void checkSelectedDeviceIcon();

    template <typename T>
    T* view(const char* name) const { return m_review->findChild<T*>(QLatin1String(name)); }

    QTemporaryDir m_home;
    QString m_backup;
    QString m_skin;
    std::unique_ptr<MainWindowBase> m_window;
    frmRecoverReview* m_review = nullptr;
};

void TstReviewGeometry::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateHome(m_home);
    CDevice::setRealDevicesAllowed(false);
    JxSettings::instance()->setFileName(m_home.filePath(QStringLiteral("settings.ini")));
    BoxAnswers::setTestMode(true);
    ProgramLauncher::setTestMode(true);
    QVERIFY(FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI)));
    // The edition shows the banner about overwritten deleted records.
    JxProductInfo::instance()->setExtendParam(QStringLiteral("showDataInvalidTip"), QString(), QStringLiteral("1"));

    BackupFixture::Options o;
    o.udid = QStringLiteral("geometry-0001");
    // A name and a model as long as people's phones have (40 characters):
    // the overview names them without widening the window.
    o.deviceName = kDeviceName;
    o.productType = QStringLiteral("iPhone14,3");
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    // The locked note opens with its remembered password: no question holds
    // the loading.
    NotePasswordCache::instance()->add(o.udid, {RecordFixture::kNotesPassword});
    const BackupFixture::Result r = BackupFixture::write(m_home.filePath(QStringLiteral("backups")), o);
    QVERIFY(r.ok);
    m_backup = r.path;
}

void TstReviewGeometry::cleanupTestCase()
{
    closeReview();
    qApp->setStyleSheet(QString());
    CiTunesBackupManager::releaseInstance();
    CDevice::releaseInstance();
}

void TstReviewGeometry::openReview(const QString& skin)
{
    m_skin = skin;
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));
    m_window.reset(new MainWindowBase);
    // The window's default size (on a screen that holds it; the test
    // screen may be smaller).
    m_window->resize(kWindowSize);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(m_window->size(), kWindowSize);
    MainWindow* main = m_window->mainWindow();
    m_review = main->reviewScreen();
    main->slStartiTunes(m_backup);
    QVERIFY(leaveanswer::startAnswered(main->reviewScreen()));
    auto* top = view<QStackedWidget>("stackedTop");
    QVERIFY(QTest::qWaitFor([this, top] {
        return m_review->isLoadingFinished() && top->currentWidget()->objectName() == QLatin1String("pageTopRecover");
    }, 60000));
}

void TstReviewGeometry::closeReview()
{
    if (m_review)
        QVERIFY(QTest::qWaitFor([this] { return !m_review->isLoading(); }, 60000));
    m_review = nullptr;
    m_window.reset();
}

// A contact and a message thread rebuilt from deleted pages, as a scan of a
// phone with overwritten records finds them (the fixture's address book and
// messages have none).
void TstReviewGeometry::addDeletedRecords()
{
    auto* record = new VqContactPrivate;
    record->setHeaderText(0, QStringLiteral("Deleted Person"));
    record->setHeaderText(5, QStringLiteral("Old Company"));
    record->addProperty(new VqContactProperty(3, QStringLiteral("3"), QStringLiteral("_$!<Mobile>!$_"),
                                              {kPhone}));
    record->addProperty(new VqContactProperty(4, QStringLiteral("4"), QStringLiteral("_$!<Home>!$_"), {kEmail}));
    m_review->resultStore()->getVqData(DT_Contact)->addItem(new VqContactItem(
        {QStringLiteral("Deleted Person"), kPhone, kEmail,
         QStringLiteral("Old Company"), QString()},
        record, ItemDeleted));
    m_review->resultStore()->getVqData(DT_Message)->addItem(new VqSMSItem(
        {QStringLiteral("+1 (555) 010-9999"), QStringLiteral("See you"), QStringLiteral("2023-03-08 22:26:40")}, nullptr,
        ItemDeleted));
}

void TstReviewGeometry::select(int kind)
{
    QTreeWidgetItem* row = m_review->categoryItem(kind);
    QVERIFY(row);
    view<QTreeWidget>("treeList")->setCurrentItem(row);
    QCOMPARE(m_review->currentType(), kind);
    // The widths follow the layout's settling (the detail pane's limit is
    // set once the layout is done).
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void TstReviewGeometry::checkWindowSize()
{
    QCoreApplication::processEvents();
    QVERIFY2(m_window->size() == kWindowSize && m_window->minimumSizeHint().width() <= kWindowSize.width()
                 && m_window->minimumSizeHint().height() <= kWindowSize.height(),
             qPrintable(QStringLiteral("%1x%2, the review wants at least %3x%4")
                            .arg(m_window->width()).arg(m_window->height())
                            .arg(m_review->minimumSizeHint().width()).arg(m_review->minimumSizeHint().height())));
}

// Every column's title reads whole (the first with the check-all box and the
// sort arrow's room aside), and the cells of `wholeColumns` (dates, phone
// numbers, short fields) are not cut in any row.
void TstReviewGeometry::checkColumns(int kind, const QList<int>& wholeColumns)
{
    auto* table = view<QTableView>("tblData");
    QTRY_VERIFY(table->isVisible());
    QHeaderView* header = table->horizontalHeader();
    QAbstractItemModel* model = table->model();
    QVERIFY(model && model->rowCount() > 0);
    const QFontMetrics titleFont(header->font());
    const QFontMetrics cellFont(table->font());
    // What the style keeps free on each side of a cell's and a title's text.
    const int textMargin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const int titleMargin = table->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 1; c < model->columnCount(); ++c) {
        const QString title = model->headerData(c, Qt::Horizontal).toString();
        const int need = titleFont.horizontalAdvance(title) + 2 * titleMargin;
        QVERIFY2(header->sectionSize(c) >= need,
                 qPrintable(QStringLiteral("%1 kind %2: title \"%3\" needs %4, has %5")
                                .arg(m_skin).arg(kind).arg(title).arg(need).arg(header->sectionSize(c))));
    }
    // Scrolled to its end, the table shows its last column's title whole.
    const int last = model->columnCount() - 1;
    table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const int lastRight = header->sectionViewportPosition(last) + header->sectionSize(last);
    QVERIFY2(lastRight <= header->viewport()->width() + 1,
             qPrintable(QStringLiteral("%1 kind %2: the last column ends at %3, the header shows %4")
                            .arg(m_skin).arg(kind).arg(lastRight).arg(header->viewport()->width())
                            + QStringLiteral(" length %1 max %2 offset %3 tableviewport %4 header %5")
                                  .arg(header->length()).arg(table->horizontalScrollBar()->maximum())
                                  .arg(header->offset()).arg(table->viewport()->width()).arg(header->width())));
    table->horizontalScrollBar()->setValue(0);
    // What the table's delegate paints of a cell.
    auto* delegate = qobject_cast<VqTableDelegate*>(table->itemDelegate());
    QVERIFY(delegate);
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.widget = table;
    option.font = table->font();
    option.fontMetrics = cellFont;
    for (int c : wholeColumns) {
        const QString title = model->headerData(c, Qt::Horizontal).toString();
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex index = model->index(r, c);
            const QString text = index.data().toString();
            const int need = cellFont.horizontalAdvance(text) + 2 * textMargin;
            QVERIFY2(table->columnWidth(c) >= need,
                     qPrintable(QStringLiteral("%1 kind %2: %3 \"%4\" needs %5, has %6")
                                    .arg(m_skin).arg(kind).arg(title, text).arg(need).arg(table->columnWidth(c))));
            option.rect = table->visualRect(index);
            QCOMPARE(delegate->shownText(option, index), text);
        }
    }
}

// The banner shows on the kind's first showing, names the kind, and covers
// none of what the page shows below it.
void TstReviewGeometry::checkBanner(int kind)
{
    auto* tip = m_review->findChild<FrmDataInvalidTip*>();
    QVERIFY(tip);
    QVERIFY2(tip->isVisible(), qPrintable(QStringLiteral("no banner on kind %1").arg(kind)));
    const QString text = tip->findChild<QLabel*>(QStringLiteral("lblTip1"))->text();
    const QString words = FrmDataInvalidTip::kindWords(kind);
    QVERIFY(!words.isEmpty());
    QVERIFY2(text.contains(words), qPrintable(text));
    if (kind != DT_Message)
        QVERIFY2(!text.contains(QStringLiteral("text messages")), qPrintable(text));

    QWidget* window = m_window.get();
    const QRect banner = inWindow(tip, window);
    auto* table = view<QTableView>("tblData");
    QList<QPair<QString, QRect>> parts = {
        {QStringLiteral("header"), inWindow(table->horizontalHeader(), window)},
        {QStringLiteral("search field"), inWindow(view<QLineEdit>("editSearch"), window)},
        {QStringLiteral("first row"),
         inWindow(table->viewport(), table->visualRect(table->model()->index(0, 0)).united(
                                         table->visualRect(table->model()->index(0, table->model()->columnCount() - 1))),
                  window)},
    };
    for (const char* box : {"checkOnlyDisplayDeleted", "checkDisplayDeleted"})
        if (view<QCheckBox>(box)->isVisible())
            parts.append({QLatin1String(box), inWindow(view<QCheckBox>(box), window)});
    if (kind == DT_Contact) {
        CContactWidget* card = view<CContactFrame>("frameDetailContact2")->card();
        QVERIFY(card->isVisible());
        parts.append({QStringLiteral("photo"), inWindow(card, card->photoBox(), window)});
        parts.append({QStringLiteral("name"), inWindow(card, card->nameItem().rect, window)});
    }
    for (const auto& part : qAsConst(parts)) {
        QVERIFY2(!part.second.isEmpty(), qPrintable(part.first));
        QVERIFY2(!banner.intersects(part.second),
                 qPrintable(QStringLiteral("%1 kind %2: the banner %3 covers the %4 %5")
                                .arg(m_skin).arg(kind).arg(describe(banner), part.first, describe(part.second))));
    }
    // Its whole text is inside it.
    auto* label = tip->findChild<QLabel*>(QStringLiteral("lblTip1"));
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    QVERIFY(tip->rect().contains(QRect(label->mapTo(tip, QPoint()), label->size())));
}

// The detail pane shows each field of the current row, labelled with the
// column's title.
void TstReviewGeometry::checkDetailFields(int kind)
{
    VqData* data = m_review->currentItemData();
    QVERIFY(data);
    auto* table = view<QTableView>("tblData");
    for (int row = 0; row < qMin(3, m_review->sortModel()->rowCount()); ++row) {
        table->setCurrentIndex(m_review->sortModel()->index(row, 0));
        VqAbstractItem* item = data->at(m_review->sortModel()->mapToSource(table->currentIndex()).row(), true);
        QVERIFY(item);
        if (kind == DT_Contact) {
            CContactWidget* card = view<CContactFrame>("frameDetailContact2")->card();
            QStringList shown{card->nameItem().text};
            for (const DetailTextItem& line : card->headerLines())
                shown << line.text;
            for (const CContactWidget::Group& group : card->groups())
                for (const CContactWidget::Row& r : group.rows)
                    shown << r.value.text;
            const QString all = shown.join(QLatin1Char('\n'));
            // Phone numbers and e-mail addresses on one line, whole.
            const int lineHeight = QFontMetrics(card->font(), card).height();
            for (const CContactWidget::Group& group : card->groups())
                for (const CContactWidget::Row& r : group.rows)
                    if (r.whole)
                        QVERIFY2(r.value.shown() == r.value.text && r.value.rect.height() < 2 * lineHeight
                                     && r.value.rect.right() <= card->width(),
                                 qPrintable(QStringLiteral("%1: \"%2\" shown as \"%3\" in %4")
                                                .arg(m_skin, r.value.text, r.value.shown(), describe(r.value.rect))));
            for (int c = 0; c < data->column(); ++c) {
                // An address is shown line by line.
                for (const QString& part : item->value(c).split(QStringLiteral(", "), Qt::SkipEmptyParts))
                    QVERIFY2(all.contains(part.trimmed()),
                             qPrintable(QStringLiteral("%1 \"%2\" not on the card:\n%3")
                                            .arg(data->columnName(c), part, all)));
            }
            continue;
        }
        NoteWidget* note = view<frmDetailNote>("frmDetailNoteContainer")->noteWidget();
        QCOMPARE(note->titleValueItem().text, item->value(0));
        const int body = kind == DT_Reminder ? 6 : 4;
        QStringList labels, values, expectedLabels, expectedValues;
        const int lineHeight = QFontMetrics(view<QLabel>("lblTitleValue") ? view<QLabel>("lblTitleValue")->font()
                                                                           : note->font(), note).height();
        for (const NoteWidget::FieldItem& f : note->fieldItems()) {
            labels << f.label.text;
            values << f.value.text;
            // Laid out and not empty.
            QVERIFY(f.label.rect.width() > 0 && f.label.rect.height() > 0);
            // A date (every field of these kinds is short) on one line.
            if (!f.value.text.isEmpty())
                QVERIFY2(f.value.shown() == f.value.text && f.value.rect.height() < 2 * lineHeight
                             && f.value.rect.right() <= note->width(),
                         qPrintable(QStringLiteral("%1 %2 \"%3\" shown as \"%4\" in %5")
                                        .arg(m_skin, f.label.text, f.value.text, f.value.shown(), describe(f.value.rect))));
        }
        for (int c = 1; c < data->column(); ++c) {
            if (c == body)
                continue;
            expectedLabels << data->columnName(c);
            expectedValues << item->value(c);
        }
        QCOMPARE(labels, expectedLabels);
        QCOMPARE(values, expectedValues);
        // A label reads whole: its column holds its text on one line, in the
        // font the skin gives the page's labels.
        auto* carrier = view<QLabel>("lblTitle");
        QVERIFY(carrier);
        carrier->ensurePolished();
        const QFontMetrics fm(carrier->font(), note);
        for (const NoteWidget::FieldItem& f : note->fieldItems())
            QVERIFY2(fm.horizontalAdvance(f.label.text) <= f.label.rect.width(),
                     qPrintable(QStringLiteral("%1 label \"%2\" needs %3, has %4")
                                    .arg(m_skin, f.label.text).arg(fm.horizontalAdvance(f.label.text))
                                    .arg(f.label.rect.width())));
    }
}

// The device under its picture: one text, name then model, in reading order
// and wholly inside the overview.
void TstReviewGeometry::checkDeviceHeader()
{
    auto* label = view<QLabel>("lblDeviceInfoName");
    QVERIFY(label && label->isVisible());
    QString text = label->text();
    text.remove(QChar(0x200B));
    QCOMPARE(text, kDeviceName + QStringLiteral(" (iPhone 13 Pro Max)"));
    // No other text beside it.
    for (QLabel* other : label->parentWidget()->findChildren<QLabel*>())
        QVERIFY2(other == label || !other->isVisible() || other->text().isEmpty(), qPrintable(other->objectName()));
    // Nothing cut: its lines are inside it, and it inside the overview.
    label->ensurePolished();
    const QRect lines = label->fontMetrics().boundingRect(QRect(0, 0, label->contentsRect().width(), 10000),
                                                          Qt::TextWordWrap | Qt::AlignHCenter, label->text());
    QVERIFY2(lines.width() <= label->contentsRect().width() && lines.height() <= label->contentsRect().height(),
             qPrintable(QStringLiteral("%1: text %2 in %3").arg(m_skin, describe(lines), describe(label->contentsRect()))));
    auto* overview = view<QWidget>("frmDeviceInfoPixBg");
    QVERIFY(overview->rect().contains(QRect(label->mapTo(overview, QPoint()), label->size())));
    QVERIFY(!inWindow(label, m_window.get()).intersects(inWindow(view<QWidget>("tableDeviceInfo"), m_window.get())));
}

// The device's row of the tree, selected: its picture stands out from the
// selection's colour as the name does.
void TstReviewGeometry::checkSelectedDeviceIcon()
{
    auto* tree = view<QTreeWidget>("treeList");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    tree->setCurrentItem(root);
    QVERIFY(root->isSelected());
    QCoreApplication::processEvents();
    const QImage shot = tree->viewport()->grab().toImage();
    const QRect row = tree->visualItemRect(root);
    const QColor selection = shot.pixelColor(row.left() + 1, row.center().y());
    // What the view draws: the icon's selected picture.
    const QIcon icon = root->icon(0);
    QVERIFY(!icon.isNull());
    const QImage picture = icon.pixmap(tree->iconSize(), QIcon::Selected).toImage();
    int strong = 0;
    int drawn = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.alpha() < 128)
                continue;
            ++drawn;
            const int distance = qAbs(c.red() - selection.red()) + qAbs(c.green() - selection.green())
                + qAbs(c.blue() - selection.blue());
            if (distance > 200)
                ++strong;
        }
    QVERIFY(drawn > 0);
    QVERIFY2(strong * 2 > drawn, qPrintable(QStringLiteral("%1: %2 of %3 pixels stand out from %4")
                                                 .arg(m_skin).arg(strong).arg(drawn).arg(selection.name())));
}

void TstReviewGeometry::defaultSizeReview_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("default") << QStringLiteral("default");
    QTest::newRow("dark") << QStringLiteral("dark");
}

void TstReviewGeometry::defaultSizeReview()
{
    QFETCH(QString, skin);
    openReview(skin);
    if (QTest::currentTestFailed())
        return;
    checkWindowSize();
    checkDeviceHeader();
    checkSelectedDeviceIcon();
    if (QTest::currentTestFailed())
        return;
    addDeletedRecords();

    struct Kind {
        int kind;
        QList<int> whole;  // columns whose every cell reads whole
    };
    const QList<Kind> kinds = {
        {DT_Contact, {1}},            // phone
        {DT_Message, {2}},            // date
        {DT_Note, {1, 2}},            // created, modified
        {DT_Calendar, {1, 2}},        // start, end
        {DT_Reminder, {1, 2, 3, 4}},  // due, priority, completed, created
        {DT_CallHistory, {1, 3}},     // number, date
    };
    for (const Kind& k : kinds) {
        select(k.kind);
        if (QTest::currentTestFailed())
            return;
        VqData* data = m_review->currentItemData();
        QVERIFY(data);
        // The fixture holds deleted notes and reminders; the contact and
        // the thread added above are deleted too.
        if (k.kind == DT_Contact || k.kind == DT_Message || k.kind == DT_Note || k.kind == DT_Reminder)
            QVERIFY(data->allDeletedCount() > 0);
        if (data->allDeletedCount() > 0) {
            checkBanner(k.kind);
            if (QTest::currentTestFailed())
                return;
        }
        checkColumns(k.kind, k.whole);
        if (QTest::currentTestFailed())
            return;
        if (VqBackup::displayDetail(k.kind) && k.kind != DT_Message) {
            checkDetailFields(k.kind);
            if (QTest::currentTestFailed())
                return;
        }
        checkWindowSize();
        if (QTest::currentTestFailed())
            return;
    }
    closeReview();
}

QTEST_MAIN(TstReviewGeometry)
#include "tst_reviewgeometry.moc"
