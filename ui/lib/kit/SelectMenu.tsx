// A drop-down select drawn as a button and a list box placed over the page.
import { Check, ChevronDown } from "lucide-react";
import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { selectMenuPlacement, type MenuPlacement } from "./selectPlacement";

export interface SelectOption {
  value: string;
  label: string;
  description?: string;
}

export interface SelectMenuProps {
  value: string;
  options: SelectOption[];
  onChange: (value: string) => void;
  ariaLabel: string;
  placeholder?: string;
  emptyMessage?: string;
  disabled?: boolean;
  className?: string;
}

export function SelectMenu({
  value,
  options,
  onChange,
  ariaLabel,
  placeholder = "Select an option",
  emptyMessage = "No options available",
  disabled = false,
  className = "",
}: SelectMenuProps) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const listId = useId();
  const selected = options.find((option) => option.value === value);

  const place = useCallback(() => {
    const box = triggerRef.current?.getBoundingClientRect();
    if (box) setPlacement(selectMenuPlacement(box, window.innerHeight, window.innerWidth));
  }, []);

  useLayoutEffect(() => {
    if (open) place();
  }, [open, place]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!triggerRef.current?.contains(target) && !menuRef.current?.contains(target)) setOpen(false);
    };
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    document.addEventListener("mousedown", onPress);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
      document.removeEventListener("mousedown", onPress);
    };
  }, [open, place]);

  const openMenu = () => {
    setHighlight(Math.max(0, options.findIndex((option) => option.value === value)));
    setOpen(true);
  };
  const choose = (option: SelectOption) => {
    onChange(option.value);
    setOpen(false);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (disabled) return;
    if (event.key === "Escape") {
      // An open menu takes the key, so a dialog around it stays open.
      if (open) event.preventDefault();
      setOpen(false);
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      if (!open) openMenu();
      setHighlight((current) => Math.min(options.length - 1, Math.max(0, current + step)));
    } else if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      if (open && options[highlight]) choose(options[highlight]);
      else if (!open) openMenu();
    }
  };

  const shown = selected ? selected.label : value !== "" ? value : placeholder;
  const menu =
    open && placement
      ? createPortal(
          <div
            ref={menuRef}
            id={listId}
            role="listbox"
            aria-label={ariaLabel}
            className={`custom-select__menu${placement.upward ? " custom-select__menu--up" : ""}`}
            style={{
              position: "fixed",
              left: placement.left,
              width: placement.width,
              top: placement.top,
              bottom: placement.bottom,
              maxHeight: placement.maxHeight,
            }}
          >
            {options.length === 0 ? (
              <div className="custom-select__empty">{emptyMessage}</div>
            ) : (
              options.map((option, index) => (
                <div
                  key={option.value}
                  role="option"
                  aria-selected={option.value === value}
                  className={`custom-select__option${option.value === value ? " selected" : ""}${
                    index === highlight ? " active" : ""
                  }`}
                  onMouseEnter={() => setHighlight(index)}
                  onClick={() => choose(option)}
                >
                  <span className="custom-select__text">
                    <strong className="custom-select__label">{option.label}</strong>
                    {option.description ? <span className="custom-select__description">{option.description}</span> : null}
                  </span>
                  {option.value === value ? <Check className="custom-select__check" size={14} aria-hidden /> : null}
                </div>
              ))
            )}
          </div>,
          document.body,
        )
      : null;

  return (
    <div className={`custom-select${open ? " open" : ""}${disabled ? " disabled" : ""} ${className}`.trim()}>
      <button
        ref={triggerRef}
        type="button"
        className="custom-select__trigger"
        aria-label={ariaLabel}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        disabled={disabled}
        onClick={() => (open ? setOpen(false) : openMenu())}
        onKeyDown={onKeyDown}
      >
        <span className={selected || value !== "" ? "custom-select__value" : "custom-select__placeholder"}>{shown}</span>
        <ChevronDown className="custom-select__chevron" size={15} aria-hidden />
      </button>
      {menu}
    </div>
  );
}
