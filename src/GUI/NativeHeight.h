#pragma once

class wxWindow;

namespace qel {

// The least height the platform's own widget of `control` asks for as it is
// styled now, or 0 where the platform does not say. The toolkit's best size
// of a text field can fall short of it: its field is then drawn cut.
int NativeMinimumHeight(const wxWindow& control);

} // namespace qel
