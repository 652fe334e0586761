// JUnit XML read by a real XML parser (libxml2), checked against the schema of
// Ant's form (ant_junit.xsd beside this file) and queried with XPath, as a CI
// server reads it: a file that breaks the schema would be skipped there.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>

#include <string>
#include <vector>

namespace kelm::test {

class XmlDocument
{
public:
    explicit XmlDocument(const std::string& text)
        : m_doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "junit.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING))
    {}
    ~XmlDocument()
    {
        if (m_doc)
            xmlFreeDoc(m_doc);
    }
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Whether the text is well-formed XML.
    bool parsed() const { return m_doc != nullptr; }

    // The schema's complaints, one a line; empty when the document is valid.
    std::string schemaErrors(const std::string& xsdPath) const
    {
        if (!m_doc)
            return "not well-formed XML";
        std::string errors;
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(xsdPath.c_str());
        xmlSchemaPtr schema = parser ? xmlSchemaParse(parser) : nullptr;
        if (!schema) {
            errors = "the schema " + xsdPath + " cannot be read";
        } else {
            xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(schema);
            xmlSchemaSetValidStructuredErrors(valid, collect, &errors);
            if (xmlSchemaValidateDoc(valid, m_doc) != 0 && errors.empty())
                errors = "invalid";
            xmlSchemaFreeValidCtxt(valid);
            xmlSchemaFree(schema);
        }
        if (parser)
            xmlSchemaFreeParserCtxt(parser);
        return errors;
    }

    // The string values of what the XPath expression selects (attributes' values,
    // elements' text), in document order.
    std::vector<std::string> values(const std::string& xpath) const
    {
        std::vector<std::string> out;
        if (!m_doc)
            return out;
        xmlXPathContextPtr context = xmlXPathNewContext(m_doc);
        xmlXPathObjectPtr result =
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
        if (result && result->nodesetval)
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
                out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
                xmlFree(text);
            }
        if (result)
            xmlXPathFreeObject(result);
        xmlXPathFreeContext(context);
        return out;
    }

    // The one value selected, or "" when none is.
    std::string value(const std::string& xpath) const
    {
        const std::vector<std::string> all = values(xpath);
        return all.empty() ? std::string() : all.front();
    }

private:
    static void collect(void* to, xmlErrorPtr error)
    {
        if (error && error->message)
            *static_cast<std::string*>(to) += "line " + std::to_string(error->line) + ": " + error->message;
    }

    xmlDocPtr m_doc;
};

} // namespace kelm::test
