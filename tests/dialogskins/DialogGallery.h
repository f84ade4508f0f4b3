#pragma once
// The dialogs met on the way through a recovery, each built as the program
// builds it, for the skin test and the screenshot program.

#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QWidget;

struct GalleryDialog {
    QString name;
    // Builds the dialog (or pop-up) on host, filled as the program fills it.
    std::function<QWidget*(QWidget* host)> make;
    // The label that must show a picture from the skin; empty when none.
    QString pictureLabel;
};

QVector<GalleryDialog> galleryDialogs();
