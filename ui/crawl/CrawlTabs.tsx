// The strip of the 24 result tabs. It scrolls sideways when it does not fit, shows that with
// scroll buttons and faded edges, and follows the arrow keys (Home and End jump to the ends).
import { ChevronLeft, ChevronRight } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { CrawlViewFacets } from "./api";
import { formatCount, RESULT_TABS } from "./crawlLogic";

export interface CrawlTabsProps {
  tab: string;
  facets: CrawlViewFacets | undefined;
  onTab: (tab: string) => void;
}

// "Page Titles, 172 URLs, 12 with issues": the two counts apart for assistive technology.
export function tabLabel(name: string, count: number, issues: number): string {
  const urls = `${formatCount(count)} ${count === 1 ? "URL" : "URLs"}`;
  return issues > 0 && name !== "Internal" ? `${name}, ${urls}, ${formatCount(issues)} with issues` : `${name}, ${urls}`;
}

export function CrawlTabs({ tab, facets, onTab }: CrawlTabsProps) {
  const stripRef = useRef<HTMLDivElement>(null);
  const [edges, setEdges] = useState({ start: false, end: false });

  const measure = useCallback(() => {
    const strip = stripRef.current;
    if (!strip) return;
    const start = strip.scrollLeft > 1;
    const end = strip.scrollLeft + strip.clientWidth < strip.scrollWidth - 1;
    setEdges((current) => (current.start === start && current.end === end ? current : { start, end }));
  }, []);

  useEffect(() => {
    measure();
    window.addEventListener("resize", measure);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    if (stripRef.current) observer?.observe(stripRef.current);
    return () => {
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, [measure]);

  const scrollBy = (direction: 1 | -1) => {
    const strip = stripRef.current;
    strip?.scrollBy({ left: direction * Math.max(160, strip.clientWidth * 0.6), behavior: "smooth" });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = RESULT_TABS.indexOf(tab as (typeof RESULT_TABS)[number]);
    let next = -1;
    if (event.key === "ArrowRight") next = Math.min(RESULT_TABS.length - 1, index + 1);
    else if (event.key === "ArrowLeft") next = Math.max(0, index - 1);
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = RESULT_TABS.length - 1;
    if (next < 0) return;
    event.preventDefault();
    const name = RESULT_TABS[next];
    if (name !== tab) onTab(name);
    const button = stripRef.current?.querySelectorAll<HTMLButtonElement>('[role="tab"]')[next];
    button?.focus();
    button?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  };

  const classes = ["crawl-tabs", edges.start ? "crawl-tabs--more-start" : "", edges.end ? "crawl-tabs--more-end" : ""];
  return (
    <div className="crawl-tabs__frame">
      {edges.start ? (
        <button type="button" className="crawl-tabs__scroll crawl-tabs__scroll--start" aria-label="Scroll tabs left" tabIndex={-1} onClick={() => scrollBy(-1)}>
          <ChevronLeft size={16} aria-hidden />
        </button>
      ) : null}
      <div
        ref={stripRef}
        className={classes.filter(Boolean).join(" ")}
        role="tablist"
        aria-label="Result tabs"
        onScroll={measure}
        onKeyDown={onKeyDown}
      >
        {RESULT_TABS.map((name) => {
          const count = facets?.tabCounts?.[name] ?? 0;
          const issues = facets?.tabIssueCounts?.[name] ?? 0;
          const selected = tab === name;
          return (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={selected}
              aria-label={tabLabel(name, count, issues)}
              tabIndex={selected ? 0 : -1}
              className={`crawl-tab${selected ? " active" : ""}`}
              onClick={() => onTab(name)}
            >
              {name} <span className="crawl-tab__count">{formatCount(count)}</span>
              {issues > 0 && name !== "Internal" ? (
                <span className="crawl-tab__issues" title={`${formatCount(issues)} URLs with issues`}>
                  {formatCount(issues)}
                </span>
              ) : null}
            </button>
          );
        })}
      </div>
      {edges.end ? (
        <button type="button" className="crawl-tabs__scroll crawl-tabs__scroll--end" aria-label="Scroll tabs right" tabIndex={-1} onClick={() => scrollBy(1)}>
          <ChevronRight size={16} aria-hidden />
        </button>
      ) : null}
    </div>
  );
}
