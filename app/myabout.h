#ifndef MYABOUT_H
#define MYABOUT_H

#include <QDialog>

namespace Ui {
class myabout;
}

// The modal about box: picture, version and the maker's support lines.
class myabout : public QDialog
{
    Q_OBJECT

public:
    explicit myabout(QWidget *parent = nullptr);
    ~myabout() override;

private:
    Ui::myabout *ui;
};

#endif // MYABOUT_H
