#pragma once

namespace brimvale {

// Closes everything that could stay usable over the lock in every window of the app: each open popup
// (sheets, forms, menus, tool tips, in-window dialogs, which Qt keeps drawing even when the item that
// declared them is hidden) and each dialog window. A dialog is rejected, so that whoever asked gets
// "cancelled"; a popup is closed. The windows themselves (main, Settings) stay: their content follows
// the lock.
void closeOpenPopups();

} // namespace brimvale
