#include "platform/gtk/page_scripts.hpp"

namespace nuvol::gtk {

// Listens at the window in the bubbling phase, so handlers on the link and the
// document have had their say. The request is sent and not waited for.
const char* const link_handling_script = R"JS((() => {
  const channel = () => window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.nuvol;
  const protocols = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) =>
      typeof node.nodeName === "string" && node.nodeName.toUpperCase() === "A");
    if (!link) return;
    let href = link.href;
    if (href && typeof href === "object") href = href.baseVal;
    if (!href) return;
    const base = document.querySelector("base");
    const target = link.getAttribute("target") || (base && base.getAttribute("target")) || "";
    if (target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(href, document.baseURI); } catch (e) { return; }
    if (!protocols.includes(url.protocol)) return;
    event.preventDefault();
    const handler = channel();
    if (handler) handler.postMessage({ command: "plugin:opener|open_url", args: { url: url.href } });
  });
})();)JS";

}  // namespace nuvol::gtk
