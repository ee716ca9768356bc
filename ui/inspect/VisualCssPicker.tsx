// The visual selector picker: the rendered screenshot beside a sanitised copy of the page in a
// frame whose own scripts cannot run. Hovering outlines an element; a click hands its selector up.
import { useRef, type MouseEvent, type WheelEvent } from "react";
import { buildPickerSelector, kPickerHoverClass } from "./toolbenchLogic";

export interface VisualCssPickerProps {
  page: string;
  screenshot: string;
  onPick: (selector: string) => void;
}

// The element of the frame's document under a pointer position of the page, if any.
function elementAt(frame: HTMLIFrameElement | null, clientX: number, clientY: number): Element | null {
  const doc = frame?.contentDocument;
  if (!frame || !doc) return null;
  const box = frame.getBoundingClientRect();
  return doc.elementFromPoint(clientX - box.left, clientY - box.top);
}

// The frame's own scripts never run, and a web view may not run the page's listeners on a
// document without scripts either; so a transparent layer over the frame takes the pointer,
// asks the frame's document which element lies under it, and hands wheel turns on as scrolling.
export function VisualCssPicker({ page, screenshot, onPick }: VisualCssPickerProps) {
  const frame = useRef<HTMLIFrameElement>(null);
  const hovered = useRef<Element | null>(null);
  const hover = (target: Element | null) => {
    if (target === hovered.current) return;
    frame.current?.contentDocument
      ?.querySelectorAll(`.${kPickerHoverClass}`)
      .forEach((element) => element.classList.remove(kPickerHoverClass));
    target?.classList.add(kPickerHoverClass);
    hovered.current = target;
  };
  const onMove = (event: MouseEvent<HTMLDivElement>) => hover(elementAt(frame.current, event.clientX, event.clientY));
  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.stopPropagation();
    const target = elementAt(frame.current, event.clientX, event.clientY);
    if (target) onPick(buildPickerSelector(target));
  };
  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    frame.current?.contentWindow?.scrollBy(event.deltaX, event.deltaY);
    hover(elementAt(frame.current, event.clientX, event.clientY));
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
        <div className="Toolbench__pane-body Toolbench__pane-body--frame">
          <iframe ref={frame} title="Visual CSS selector picker" sandbox="allow-same-origin" srcDoc={page} />
          <div
            className="Toolbench__picker-layer"
            aria-hidden
            onMouseMove={onMove}
            onMouseLeave={() => hover(null)}
            onClick={onClick}
            onWheel={onWheel}
          />
        </div>
      </figure>
      <p className="Toolbench__note">
        Click an element to place its generated selector in the CSS field. Scripts, forms and embedded frames are removed
        from this preview.
      </p>
    </div>
  );
}
