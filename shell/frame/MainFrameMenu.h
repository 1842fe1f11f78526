#pragma once
// The browser's menu and accelerator table (resource 128): its commands' ids,
// which command sits where, the text of the text table it shows, and its keys. The frame
// registers both with the window layer before it is created and replaces
// every caption with its text when it is created (CMainFrame::LoadMenuTexts).

#include "platform/win/WinMenus.h"

#include <span>

// The frame's resources: menu, accelerators and large icon.
constexpr UINT IDR_MAINFRAME = 128;

// The menu's commands (resource 128) and the thumbnail window's rename.
enum MainFrameCommand : UINT {
    ID_FILE_OPEN_REVIEW = 32779,
    ID_FILE_OPEN_NEW_REVIEW = 32780,
    ID_FILE_BATCH_RENAME = 32781,
    ID_FILE_SAVE_IMAGES = 57603, // ID_FILE_SAVE
    ID_FILE_EXTRACT_JPEG = 32949,
    ID_FILE_INFO_PALETTE = 32782,
    ID_FILE_PRINT_SETUP_CMD = 57606,
    ID_FILE_PRINT_IMAGES = 57607, // ID_FILE_PRINT
    ID_FILE_SLIDE_SHOW = 32786,
    ID_FILE_PREFERENCES = 32917,
    ID_FILE_EXIT = 57665, // ID_APP_EXIT
    ID_EDIT_SELECT_ALL_ITEMS = 32788,
    ID_EDIT_SELECT_MARKED = 32789,
    ID_EDIT_SELECT_LOCKED = 32801,
    ID_EDIT_SELECT_NONE = 32809,
    ID_EDIT_INVERT_SELECTION = 32810,
    ID_EDIT_ROTATE_CW = 32804,
    ID_EDIT_ROTATE_CCW = 32805,
    ID_EDIT_MARK = 32806,
    ID_EDIT_LOCK = 32807,
    ID_EDIT_DELETE_FILES = 32808,
    ID_EDIT_COPY_FILES = 57634,  // ID_EDIT_COPY
    ID_EDIT_PASTE_FILES = 57637, // ID_EDIT_PASTE
    ID_EDIT_CUT_FILES = 57635,   // ID_EDIT_CUT
    ID_EDIT_BATCH_WB = 32942,
    ID_EDIT_BATCH_COLOR_MODE = 32963,
    ID_VIEW_SIZE_SMALLEST = 32832, // size index 0
    ID_VIEW_SIZE_SMALL = 32833,    // 10
    ID_VIEW_SIZE_LARGE = 32834,    // 18
    ID_VIEW_SIZE_LARGEST = 32835,  // 31
    ID_VIEW_CAPTIONS = 32836,
    ID_VIEW_FORMAT_RAW = 32837,
    ID_VIEW_FORMAT_JPEG = 32838,
    ID_VIEW_FORMAT_TIFF = 32839,
    ID_VIEW_FORMAT_STILL = 32919,
    ID_VIEW_FORMAT_ALL = 32921,
    ID_VIEW_STATE_ALL = 32843, // .. 32847: state filters 0 to 4
    ID_VIEW_STATE_MARKED = 32844,
    ID_VIEW_STATE_UNMARKED = 32845,
    ID_VIEW_STATE_LOCKED = 32846,
    ID_VIEW_STATE_UNLOCKED = 32847,
    ID_VIEW_SORT_NAME = 32854,
    ID_VIEW_SORT_TYPE = 32855,
    ID_VIEW_SORT_SIZE = 32856,
    ID_VIEW_SORT_DATE = 32859,
    ID_VIEW_SORT_INVERT = 32853,
    ID_VIEW_REFRESH = 32858,
    ID_TOOLS_CHECK_MONITOR = 32861,
    ID_HELP_MANUAL = 57670, // ID_HELP_FINDER
    ID_HELP_ABOUT = 57664,  // ID_APP_ABOUT
    ID_HELP_WEB_PAGE = 32866,
    ID_THUMB_RENAME = 109, // the thumbnail window's context menu
};

struct MenuCommandText {
    UINT id;    // 0: a separator
    int textId; // the caption's text
};

// The five drop-downs: their own caption text and their commands, in menu order.
struct MenuDropDown {
    int textId;
    std::span<const MenuCommandText> commands;
};
std::span<const MenuDropDown> MainFrameMenuLayout();

// The caption text of a command of the menu (0 when it has none).
int MainFrameMenuTextId(UINT commandId);

// Registers menu 128 and accelerator table 128 (once).
void RegisterMainFrameResources();
