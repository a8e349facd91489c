/*
 * Builds the script that opens the print window after loading; the element form wraps the very
 * same text, so the two cannot drift apart.
 */
#include "VevuvezKit/Printing/PrintScript.hpp"

namespace vevuvez {

std::string printOnLoadScript(int delayMilliseconds) {
    return "window.addEventListener('load',function(){setTimeout(function(){window.print()}," +
           std::to_string(delayMilliseconds) + ")})";
}

std::string printOnLoadElement(int delayMilliseconds) {
    return "<script>" + printOnLoadScript(delayMilliseconds) + "</script>";
}

}  // namespace vevuvez
