// Precompiled for the test programs that build with Qt: the headers of every
// test program and the Qt classes that the window's tests use most.
#pragma once

#include "precompiled.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
