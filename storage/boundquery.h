#ifndef BOUNDQUERY_H
#define BOUNDQUERY_H

#include <QString>
#include <QVariantList>

// A SELECT text with "?" placeholders and the values bound to them, in order.
struct BoundQuery
{
    QString text;
    QVariantList values;
};

#endif // BOUNDQUERY_H
