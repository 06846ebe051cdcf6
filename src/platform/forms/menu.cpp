/*
 * Builds item arrays and routes each item's click to one shared handler with that item's index;
 * the array owns its items and parent menus only point to them, so it must outlive their use.
 */
#include "platform/forms/menu.h"

#include <utility>

namespace forms {

Menu::Menu(std::string name, std::string caption, int index)
    : Name(std::move(name)), Caption(std::move(caption)), index_(index) {}

MenuArray::MenuArray(std::string name, std::vector<std::string> captions) {
  for (std::size_t i = 0; i < captions.size(); ++i)
    items_.push_back(std::make_unique<Menu>(name, std::move(captions[i]), static_cast<int>(i)));
}

void MenuArray::addTo(Menu& parent) {
  for (auto& item : items_) parent.add(*item);
}

void MenuArray::onClick(std::function<void(int)> handler) {
  for (auto& item : items_) {
    const int index = item->Index();
    item->onClick = [handler, index] { handler(index); };
  }
}

}  // namespace forms
