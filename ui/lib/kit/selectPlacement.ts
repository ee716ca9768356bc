// Where an open select menu goes: below its trigger unless there is too little room there and
// more above. The menu sits 7 px from the trigger and keeps 12 px from the window's top and
// bottom. It is at least as wide as the trigger and 220 px, at most 360 px and the window width
// less 32 px, and its right edge lines up with the trigger's, moved right only as far as needed
// to keep 16 px from the window's left edge.
export interface TriggerBox {
  top: number;
  bottom: number;
  left: number;
  width: number;
}
export interface MenuPlacement {
  upward: boolean;
  maxHeight: number;
  top?: number;
  bottom?: number;
  left: number;
  width: number;
}

const kGap = 7;
const kMargin = 12;
const kMinWidth = 220;
const kMaxWidth = 360;
const kSideMargin = 16;

export function selectMenuPlacement(trigger: TriggerBox, windowHeight: number, windowWidth: number): MenuPlacement {
  const below = windowHeight - trigger.bottom - kGap - kMargin;
  const above = trigger.top - kGap - kMargin;
  const upward = below < 180 && above > below;
  const maxHeight = Math.min(320, Math.max(120, upward ? above : below));
  const width = Math.min(Math.max(trigger.width, kMinWidth), kMaxWidth, windowWidth - 2 * kSideMargin);
  const left = Math.max(kSideMargin, trigger.left + trigger.width - width);
  const base = { upward, maxHeight, left, width };
  return upward
    ? { ...base, bottom: windowHeight - trigger.top + kGap }
    : { ...base, top: trigger.bottom + kGap };
}
