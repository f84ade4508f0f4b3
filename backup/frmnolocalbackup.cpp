/*
 * Wraps a generated form whose texts can be renewed in place.
 */
#include "frmnolocalbackup.h"
#include "ui_frmnolocalbackup.h"

frmnolocalbackup::frmnolocalbackup(QWidget* parent)
    : QFrame(parent, Qt::WindowFlags()), ui(new Ui::frmnolocalbackup)
{
    ui->setupUi(this);
}

frmnolocalbackup::~frmnolocalbackup()
{
    // Frees only the struct of pointers; the widgets go as this frame's children.
    delete ui;
}

void frmnolocalbackup::retranslate()
{
    ui->retranslateUi(this);
}
