#pragma once
// What the print dialog asks of the browser: copies of its thumbnail items.
// The program hands the dialog the browser it has (the main frame's); the
// dialog knows nothing else of the browser.

#include "platform/win/WinTypes.h"

class CET_ThumbnailDataManager;

class IBrowserPictures {
public:
    virtual ~IBrowserPictures() = default;
    // Copies of all the browser's thumbnail items into the list.
    virtual BOOL GetAllThumbnails(CET_ThumbnailDataManager* list) = 0;
};
