// Not a test: a picture of every page of the start screen (each page of
// each of its stacks, nested stacks included) in the program's window at
// its default size, for comparing the screen's looks before and after a
// change (under Xvfb, say). Pages are found by their object names only, so
// the program keeps working however the screen's classes are cut.
// Saves <out>/<skin>-<stack>-<page>.png for every page. The More tools page
// shows a small product list written for the run: tiles numbered out of the
// order of their IDs, three with icons of their own, one without (the
// skin's general picture).
// Usage: every_page_demo <out folder> [skin]
#include "../support/DemoWindow.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "RecommendHelper.h"
#include "frmRecoverStartup.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <QApplication>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>

namespace {
// Shows `page` by making it current in its stack and in every stack above.
void reveal(QWidget* page)
{
    for (QWidget* w = page; w && w->parentWidget(); w = w->parentWidget()) {
        if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget()))
            stack->setCurrentWidget(w);
    }
}

// A product's icon: a rounded square in its colour with its letter, as PNG
// in base64 (the form the list carries it in).
QByteArray productIcon(const QColor& colour, QChar letter)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    QFont font = p.font();
    font.setPixelSize(34);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(4, 4, 56, 56), Qt::AlignCenter, QString(letter));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64();
}

void writeToolsList()
{
    const auto product = [](const char* id, const char* type, int idx, const char* name, const QByteArray& icon) {
        QByteArray e = QByteArray("<Rec_Product ID=\"") + id + "\" type=\"" + type + "\" idx=\""
            + QByteArray::number(idx) + "\"><language lan=\"en\"><productname>" + name
            + "</productname><downloadurl>https://example.com/get</downloadurl>";
        if (!icon.isEmpty())
            e += "<iocnUrl>" + icon + "</iocnUrl>";
        return e + "<tooltip>" + name + "</tooltip></language></Rec_Product>";
    };
    const QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><recommend>"
        + product("aa-transfer", "iOS", 2, "Phone Transfer", productIcon(QColor(0x2e, 0x7d, 0x32), 'T'))
        + product("zz-eraser", "iOS", 1, "Data Eraser", productIcon(QColor(0xc6, 0x28, 0x28), 'E'))
        + product("mm-unlocker", "iOS", 3, "Screen Unlocker", QByteArray())
        + product("android-backup", "Android", 4, "Android Backup", productIcon(QColor(0x15, 0x65, 0xc0), 'A'))
        + "</recommend>";
    const QString dir = RecommendHelper::recDir();
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/rec2.xml"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(list);
}

QString nameOf(const QObject* o)
{
    return o->objectName().isEmpty() ? QStringLiteral("unnamed") : o->objectName();
}
}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    QString skin;
    const QString out = demo::begin(home, "every_page_demo", KAL_SOURCE_RESOURCES, argc, argv, &skin);
    if (out.isEmpty())
        return 2;

    writeToolsList();
    auto* window = new MainWindowBase;
    window->loadDefaultWindowPos(0, 0, false);
    window->move(0, 0);
    window->show();

    QList<QPair<QString, QWidget*>> pages;
    int step = 0;
    int next = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++step;
        if (step == 10) {
            window->mainWindow()->onShowMainWindow(0);
        } else if (step == 20) {
            QWidget* screen = nullptr;
            for (QWidget* w : window->findChildren<QWidget*>())
                if (w->inherits("frmRecoverStartup"))
                    screen = w;
            if (!screen) {
                std::fprintf(stderr, "no start screen\n");
                QApplication::exit(1);
                return;
            }
            // The pages made on first need are asked for, as the program
            // does before it shows one, so every page has its picture.
            auto* start = static_cast<frmRecoverStartup*>(screen);
            start->iCloudPage();
            start->repairPage();
            start->backupPage();
            // Two views of one form (the DFU and recovery guidance of the
            // device page and of the backup page) share their names: the
            // second picture of a name gets "-2".
            QSet<QString> taken;
            for (QStackedWidget* stack : screen->findChildren<QStackedWidget*>()) {
                for (int i = 0; i < stack->count(); ++i) {
                    QString name = nameOf(stack) + QLatin1Char('-') + nameOf(stack->widget(i));
                    if (taken.contains(name))
                        name += QStringLiteral("-2");
                    taken.insert(name);
                    pages.append({name, stack->widget(i)});
                }
            }
        } else if (step > 20 && (step - 20) % 4 == 1) {
            if (next > 0)
                demo::shoot(out + QStringLiteral("/%1-%2.png").arg(skin, pages.at(next - 1).first));
            if (next == pages.size()) {
                tick.stop();
                QApplication::exit(0);
                return;
            }
            reveal(pages.at(next).second);
            ++next;
        }
    });
    tick.start(100);
    const int r = QApplication::exec();
    delete window;
    return r;
}
