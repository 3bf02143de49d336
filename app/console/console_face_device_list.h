// The device selection dialog on the console: its entries numbered, then a
// number picks one, `ok` accepts as it stands, `cancel` or end of input
// cancels, and an empty line asks again. The console face installs it as
// the renderer of that dialog's class.
#pragma once

class TCustomForm;
class TConsoleUI;

int RenderDeviceListOnConsole(TCustomForm& form, TConsoleUI& ui);
