#pragma once
// Alt+T: the sysop names a file in the bar rows, and the caller is shown it page by page.

void SysopTypeFile();
