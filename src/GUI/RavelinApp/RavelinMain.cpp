// The program's entry: the toolkit's main with the application object.

#include <wx/app.h>

#include "GUI/RavelinApp/RavelinApp.h"

int main(int argc, char** argv)
{
    wxApp::SetInstance(new qel::RavelinApp);
    return wxEntry(argc, argv);
}
