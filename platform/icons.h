// The program's icons, drawn from the SVG pictures in the resources.
#pragma once

#include <QIcon>
#include <QString>

// An icon with its normal picture and a greyed twin for the disabled state.
QIcon LoadIcon(const QString& name);
