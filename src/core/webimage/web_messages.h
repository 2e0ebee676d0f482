#pragma once
// What a step of the generator has to say, kept by value. The heavy steps (scan, measure, write)
// may run on a worker thread, where no dialog may be shown; they collect their messages here and
// the caller shows them, in order, on its own thread once the step is over.
#include "common/dialog_seam.h"

#include <string>
#include <vector>

namespace kx7l {

struct tWebMessage
{
    tMessageIcon eIcon = tMessageIcon::Error;
    std::string sText;
};

using tWebMessages = std::vector<tWebMessage>;

// Shows every message through the dialog seam ("系统提示"), in order, and empties the list.
inline void ShowWebMessages(tWebMessages& messages)
{
    for (const tWebMessage& m : messages)
        Dialogs().ShowMessage(kSystemCaption, m.sText, m.eIcon);
    messages.clear();
}

} // namespace kx7l
