// A plain modal box that names the product and its version.
#pragma once

class QWidget;

void ShowAboutBox(QWidget* parent);
