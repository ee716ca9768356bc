// Where an open select menu goes: below its trigger unless there is too little room there and
// more above. The menu sits 7 px from the trigger and keeps 12 px from the window's edge.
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

export function selectMenuPlacement(trigger: TriggerBox, windowHeight: number): MenuPlacement {
  const below = windowHeight - trigger.bottom - kGap - kMargin;
  const above = trigger.top - kGap - kMargin;
  const upward = below < 180 && above > below;
  const maxHeight = Math.min(320, Math.max(120, upward ? above : below));
  const base = { upward, maxHeight, left: trigger.left, width: trigger.width };
  return upward
    ? { ...base, bottom: windowHeight - trigger.top + kGap }
    : { ...base, top: trigger.bottom + kGap };
}
