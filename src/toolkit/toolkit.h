#pragma once

// Everything a window of the program uses from the toolkit.
#include "toolkit/builder.h"
#include "toolkit/container.h"
#include "toolkit/control.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/manager.h"
#include "toolkit/messagebox.h"
#include "toolkit/progress.h"
#include "toolkit/resources.h"
#include "toolkit/tree.h"
#include "toolkit/types.h"
#include "toolkit/webbrowser.h"
#include "toolkit/window.h"
