// TForm2: "修  改", writing the working record to the selected modules.
#include "tform2.h"

void TForm2::Button2Click()
{
    // Written by the next commit.
}
