#pragma once
// Side captions drawn into image controls: the background filled, then the caption in green,
// reading top to bottom with every character upright (a vertical CJK layout).
#include <QColor>
#include <QPoint>
#include <QString>

class QLabel;

void DrawVerticalCaption(QLabel* image, const QColor& background, const QString& caption, QPoint at);
