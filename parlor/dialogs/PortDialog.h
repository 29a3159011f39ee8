// The port dialog, the plugin's one widget: the module installs it as the server's port dialog
// runner (SetPortDialogRunner), so the server itself needs no widgets.
#pragma once

#include "WinTypes.h"
#include "WindowMessage.h"

// Shows the port number *port in a modal dialog owned by owner; IDOK with *port set to what was
// typed when the user starts the service, IDCANCEL otherwise.
int PortNumberDialog(HWND owner, int* port);
