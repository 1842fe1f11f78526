#pragma once
// The program's answers to what the output dialogs ask (OutputServices): the
// application object's settings, presets, texts, caches and engine lock, the
// window layer's printer and the main window. The program hands them to its
// output dialogs; tests of the dialogs hand them in beside their application
// object.

#include "shell/app/OutputServices.h"

OutputServices& ApplicationOutputServices();
