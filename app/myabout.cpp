/*
 * Builds the about box from its designed form; its button box's accepted signal closes it as
 * accepted.
 */
#include "myabout.h"
#include "ui_myabout.h"

myabout::myabout(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::myabout)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &myabout::accept);
}

myabout::~myabout()
{
    delete ui;
}
