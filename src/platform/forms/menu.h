// Menu items of a form: captions, check marks, enabled states, submenus, and item arrays whose
// items share one name and one Click handler that receives the clicked item's index.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace forms {

class Menu {
 public:
  Menu(std::string name, std::string caption, int index = -1);
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  std::string Name;
  std::string Caption;  // "-" draws a separator line
  bool Checked = false;
  bool Enabled = true;
  bool Visible = true;
  int Index() const { return index_; }  // -1 for an item that is not part of an array

  // Appends an item to this item's submenu (the item stays owned by its form).
  void add(Menu& child) { children_.push_back(&child); }
  const std::vector<Menu*>& children() const { return children_; }

  std::function<void()> onClick;
  void Click() const {
    if (onClick) onClick();
  }

 private:
  int index_;
  std::vector<Menu*> children_;
};

// An item array: items 0 to Count() - 1 with one name and one handler taking the index.
class MenuArray {
 public:
  MenuArray(std::string name, std::vector<std::string> captions);
  Menu& operator()(int index) { return *items_.at(static_cast<std::size_t>(index)); }
  const Menu& operator()(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  int Count() const { return static_cast<int>(items_.size()); }
  int UBound() const { return Count() - 1; }
  // Appends every item of the array to a submenu.
  void addTo(Menu& parent);
  void onClick(std::function<void(int)> handler);

 private:
  std::vector<std::unique_ptr<Menu>> items_;
};

}  // namespace forms
