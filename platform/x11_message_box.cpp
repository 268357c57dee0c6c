// Placeholder until the X11 message box lands.
#include "platform/x11_message_box.h"

namespace tav {
BoxAnswer X11MessageBox::show(const std::string&, const std::string&, BoxButtons) { return BoxAnswer::not_shown; }
}  // namespace tav
