// The visual selector picker: the rendered screenshot beside a sanitised copy of the page in a
// frame whose own scripts cannot run. Hovering outlines an element; a click hands its selector up.
import { useRef } from "react";
import { buildPickerSelector, kPickerHoverClass } from "./toolbenchLogic";

export interface VisualCssPickerProps {
  page: string;
  screenshot: string;
  onPick: (selector: string) => void;
}

// Wires hover and click handling into a loaded picker document.
export function attachPicker(doc: Document, onPick: (selector: string) => void): void {
  doc.addEventListener("mouseover", (event) => {
    const target = event.target;
    if (!(target instanceof doc.defaultView!.Element)) return;
    doc.querySelectorAll(`.${kPickerHoverClass}`).forEach((element) => element.classList.remove(kPickerHoverClass));
    target.classList.add(kPickerHoverClass);
  });
  doc.addEventListener(
    "click",
    (event) => {
      event.preventDefault();
      event.stopPropagation();
      const target = event.target;
      if (target instanceof doc.defaultView!.Element) onPick(buildPickerSelector(target));
    },
    true,
  );
}

export function VisualCssPicker({ page, screenshot, onPick }: VisualCssPickerProps) {
  const frame = useRef<HTMLIFrameElement>(null);
  const pick = useRef(onPick);
  pick.current = onPick;
  const onLoad = () => {
    const doc = frame.current?.contentDocument;
    if (doc) attachPicker(doc, (selector) => pick.current(selector));
  };
  return (
    <div className="Toolbench__picker">
      <figure className="Toolbench__pane">
        <figcaption className="Toolbench__pane-title">Rendered screenshot</figcaption>
        <div className="Toolbench__pane-body">
          <img src={screenshot} alt="Rendered page screenshot" />
        </div>
      </figure>
      <figure className="Toolbench__pane">
        <figcaption className="Toolbench__pane-title">Pick an element</figcaption>
        <div className="Toolbench__pane-body">
          <iframe ref={frame} title="Visual CSS selector picker" sandbox="allow-same-origin" srcDoc={page} onLoad={onLoad} />
        </div>
      </figure>
      <p className="Toolbench__note">
        Click an element to place its generated selector in the CSS field. Scripts, forms and embedded frames are removed
        from this preview.
      </p>
    </div>
  );
}
