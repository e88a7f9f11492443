// The product mark: a gold tile with a stylised "Q" and a spark, drawn here.
export function BrandLogo({ size }: { size: number }) {
  return (
    <svg className="brand-logo" width={size} height={size} viewBox="0 0 48 48" aria-hidden="true">
      <defs>
        <linearGradient id="brand-gold" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#e9c46a" />
          <stop offset="1" stopColor="#b7862a" />
        </linearGradient>
      </defs>
      <rect width="48" height="48" rx="12" fill="url(#brand-gold)" />
      <circle cx="23" cy="23" r="11" fill="none" stroke="#fff" strokeWidth="4.5" />
      <path d="M27 27 L36 36" stroke="#fff" strokeWidth="4.5" strokeLinecap="round" />
      <path d="M37 9 l1.6 3.4 3.4 1.6 -3.4 1.6 -1.6 3.4 -1.6 -3.4 -3.4 -1.6 3.4 -1.6z" fill="#fff" />
    </svg>
  );
}
