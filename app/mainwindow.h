#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>

class DataBase;
class SettingsAdpater;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(QWidget *parent, SettingsAdpater *settings, DataBase *db);
    ~MainWindow() override;

private:
    SettingsAdpater *settings;
    DataBase *db;
};

#endif // MAINWINDOW_H
