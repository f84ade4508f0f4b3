// Not a test: a picture of every page of the start screen (each page of
// each of its stacks, nested stacks included) in the program's window at
// its default size, for comparing the screen's looks before and after a
// change (under Xvfb, say). Pages are found by their object names only, so
// the program keeps working however the screen's classes are cut.
// Saves <out>/<skin>-<stack>-<page>.png for every page.
// Usage: every_page_demo <out folder> [skin]
#include "../support/DemoWindow.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "frmRecoverStartup.h"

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
