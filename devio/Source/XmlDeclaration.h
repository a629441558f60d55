#pragma once

#include <rapidxml/rapidxml.hpp>

namespace devio {

// Starts a document to be written with <?xml version="1.0" encoding="utf-8"?>. The attributes come
// from the document's pool before the node does: an allocation from the pool after the node is
// made leaves GCC unsure that the node's attribute list is still empty.
inline void append_xml_declaration(rapidxml::xml_document<>& doc) {
    auto* version = doc.allocate_attribute("version", "1.0");
    auto* encoding = doc.allocate_attribute("encoding", "utf-8");
    auto* declaration = doc.allocate_node(rapidxml::node_declaration);
    declaration->append_attribute(version);
    declaration->append_attribute(encoding);
    doc.append_node(declaration);
}

} // namespace devio
