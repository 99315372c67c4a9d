#include "mainwindow.h"

MainWindow::MainWindow(QWidget *parent, SettingsAdpater *settings, DataBase *db)
    : QMainWindow(parent)
    , settings(settings)
    , db(db)
{
    setWindowTitle(tr("Tavrel"));
    resize(1024, 600);
}

MainWindow::~MainWindow() = default;
