#pragma once
#include <QLabel>

namespace nm::platform {

// A static text that shows module and construct-file texts as they stand,
// never as markup; id becomes its object name.
inline QLabel* MakePlainLabel(QWidget* parent, const QString& text, const char* id = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (id)
        label->setObjectName(QString::fromLatin1(id));
    return label;
}

}  // namespace nm::platform
