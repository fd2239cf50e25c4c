#pragma once

#include <dlfcn.h>

#include <wx/dataview.h>
#include <wx/gdicmn.h>

namespace qel::test {

// Where a native list view's rows lie on the screen, as GTK itself lays
// them out: in the list's row area, which starts below the column header.
class DataViewRows
{
public:
    explicit DataViewRows(wxDataViewCtrl& list) : m_list(list) {}

    // The row area on the screen; empty before the list is shown.
    wxRect Area() const
    {
        void* bin = Calls().binWindow != nullptr ? Calls().binWindow(m_list.GtkGetTreeView()) : nullptr;
        if (bin == nullptr || Calls().origin == nullptr)
            return wxRect();
        int x = 0;
        int y = 0;
        Calls().origin(bin, &x, &y);
        return wxRect(x, y, Calls().width(bin), Calls().height(bin));
    }

    // The row's first cell on the screen; empty when the row is not in
    // the row area at all.
    wxRect Row(unsigned row) const
    {
        void* view = m_list.GtkGetTreeView();
        const GtkCalls& gtk = Calls();
        if (gtk.newPath == nullptr || gtk.cellArea == nullptr || gtk.column == nullptr)
            return wxRect();
        void* path = gtk.newPath(static_cast<int>(row), -1);
        int cell[4] = {0, 0, 0, 0}; // x, y, width, height
        gtk.cellArea(view, path, gtk.column(view, 0), cell);
        gtk.freePath(path);
        if (cell[2] <= 0 || cell[3] <= 0)
            return wxRect();
        const wxRect area = Area();
        return wxRect(area.x + cell[0], area.y + cell[1], cell[2], cell[3]);
    }

    // Whether the whole row is in view.
    bool Shows(unsigned row) const
    {
        const wxRect shown = Row(row);
        return !shown.IsEmpty() && Area().Contains(shown);
    }

private:
    struct GtkCalls
    {
        void* (*binWindow)(void*) = reinterpret_cast<void* (*)(void*)>(::dlsym(RTLD_DEFAULT, "gtk_tree_view_get_bin_window"));
        int (*origin)(void*, int*, int*) =
            reinterpret_cast<int (*)(void*, int*, int*)>(::dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
        int (*width)(void*) = reinterpret_cast<int (*)(void*)>(::dlsym(RTLD_DEFAULT, "gdk_window_get_width"));
        int (*height)(void*) = reinterpret_cast<int (*)(void*)>(::dlsym(RTLD_DEFAULT, "gdk_window_get_height"));
        void* (*newPath)(int, ...) =
            reinterpret_cast<void* (*)(int, ...)>(::dlsym(RTLD_DEFAULT, "gtk_tree_path_new_from_indices"));
        void (*freePath)(void*) = reinterpret_cast<void (*)(void*)>(::dlsym(RTLD_DEFAULT, "gtk_tree_path_free"));
        void* (*column)(void*, int) =
            reinterpret_cast<void* (*)(void*, int)>(::dlsym(RTLD_DEFAULT, "gtk_tree_view_get_column"));
        void (*cellArea)(void*, void*, void*, int*) =
            reinterpret_cast<void (*)(void*, void*, void*, int*)>(::dlsym(RTLD_DEFAULT, "gtk_tree_view_get_cell_area"));
    };
    static const GtkCalls& Calls()
    {
        static const GtkCalls calls;
        return calls;
    }

    wxDataViewCtrl& m_list;
};

} // namespace qel::test
