// The product mark: three rising green bars and a light trend line ending in an arrow head on a
// dark rounded square, 512 by 512 units.
export function BrandLogo({ className = "brand__logo", size = 34 }: { className?: string; size?: number }) {
  return (
    <svg className={className} width={size} height={size} viewBox="0 0 512 512" role="img" aria-label="Quillon">
      <rect width="512" height="512" rx="92" fill="#07130f" />
      <rect x="118" y="292" width="66" height="118" rx="10" fill="#31e6a1" />
      <rect x="223" y="232" width="66" height="178" rx="10" fill="#31e6a1" />
      <rect x="328" y="168" width="66" height="242" rx="10" fill="#31e6a1" />
      <path
        d="M104 300 L200 214 L268 252 L392 126"
        fill="none"
        stroke="#f1fff9"
        strokeWidth="25"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
      <path d="M336 118 L404 112 L398 180" fill="none" stroke="#f1fff9" strokeWidth="25" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
