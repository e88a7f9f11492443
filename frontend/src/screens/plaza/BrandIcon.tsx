import type { ReactNode } from 'react';

// Simple marks of our own for the model makers: a rounded 24-unit square
// with a plain symbol, so each brand is told apart at a glance.
const marks: Record<string, { bg: string; border?: string; mark: ReactNode }> = {
  OpenAI: {
    bg: '#111827',
    mark: (
      <g fill="none" stroke="#fff" strokeWidth="1.5">
        {[0, 60, 120, 180, 240, 300].map((angle) => (
          <ellipse key={angle} cx="12" cy="9.2" rx="2.6" ry="4.2" transform={`rotate(${angle} 12 12)`} />
        ))}
      </g>
    ),
  },
  Anthropic: {
    bg: '#FDF2E9',
    mark: <path d="M5 18 8.6 6h2.2L14.4 18h-2.3l-.8-2.8H8.1L7.3 18Zm3.7-4.8h2L9.7 9.6ZM13.6 6h2.2L19.4 18h-2.3Z" fill="#D97757" />,
  },
  Gemini: {
    bg: '#EFF6FF',
    mark: <path d="M12 4c.7 4.3 3.7 7.3 8 8-4.3.7-7.3 3.7-8 8-.7-4.3-3.7-7.3-8-8 4.3-.7 7.3-3.7 8-8Z" fill="#2563EB" />,
  },
  Grok: {
    bg: '#F4F4F5',
    mark: (
      <g fill="none" stroke="#18181B" strokeWidth="1.8" strokeLinecap="round">
        <circle cx="12" cy="12" r="5.5" />
        <path d="M6 18 18 6" />
      </g>
    ),
  },
  Kimi: {
    bg: '#18181B',
    mark: <path d="M8 6v12M8 12.5 15.5 6M10.5 10.5 16 18" fill="none" stroke="#fff" strokeWidth="2" strokeLinecap="round" />,
  },
  '智谱 GLM': {
    bg: '#EEF2FF',
    mark: (
      <g>
        <path d="M12 5.5 17.6 8.75v6.5L12 18.5 6.4 15.25v-6.5Z" fill="none" stroke="#4F46E5" strokeWidth="1.8" />
        <circle cx="12" cy="12" r="1.8" fill="#4F46E5" />
      </g>
    ),
  },
  DeepSeek: {
    bg: '#FFFFFF',
    border: '#E4E4E7',
    mark: (
      // The whale, drawn on a 32-unit grid and shown at three quarters size.
      <g transform="translate(3 3) scale(0.5625)">
        <path d="M3 15c2 6 7 10 13 10 5 0 9-3 11-7 1-2 1-4 0-6-1 2-3 3-5 3-3 0-4-3-7-4-4-1-7 0-9 2-1 1-2 1-3 2z" fill="#4D6BFE" />
        <path d="M26 11c1-2 3-3 4-3-1 1-1 3-2 4" fill="#4D6BFE" />
        <circle cx="9.5" cy="16.5" r="1.3" fill="#fff" />
      </g>
    ),
  },
  '小米 MiMo': {
    bg: '#FF6900',
    mark: <path d="M6.5 17V7.5h7.2a3.8 3.8 0 0 1 3.8 3.8V17M10 17v-6M14 17v-6" fill="none" stroke="#fff" strokeWidth="1.9" strokeLinecap="round" />,
  },
  MiniMax: {
    bg: '#FDF2F8',
    mark: (
      <g fill="#E11D48">
        {[
          [5.2, 10, 4],
          [8.2, 7, 10],
          [11.2, 5, 14],
          [14.2, 8, 8],
          [17.2, 10.5, 3],
        ].map(([x, y, h]) => (
          <rect key={x} x={x} y={y} width="1.8" height={h} rx="0.9" />
        ))}
      </g>
    ),
  },
  通义千问: {
    bg: '#F3E8FF',
    mark: <path d="M12 5 18 8.5v7L12 19l-6-3.5v-7Z" fill="none" stroke="#7C3AED" strokeWidth="2.2" strokeLinejoin="round" />,
  },
  hunyuan: {
    bg: '#ECFEFF',
    mark: (
      <g>
        <circle cx="12" cy="12" r="5.8" fill="none" stroke="#0284C7" strokeWidth="1.8" />
        <circle cx="12" cy="12" r="2" fill="#0D9488" />
      </g>
    ),
  },
};

const other = {
  bg: '#F4F4F5',
  mark: (
    <g>
      <rect x="6.5" y="6.5" width="4.5" height="4.5" rx="1" fill="#71717A" />
      <rect x="13" y="6.5" width="4.5" height="4.5" rx="1" fill="#A1A1AA" />
      <rect x="6.5" y="13" width="4.5" height="4.5" rx="1" fill="#A1A1AA" />
      <rect x="13" y="13" width="4.5" height="4.5" rx="1" fill="#71717A" />
    </g>
  ),
};

export function BrandIcon({ brand, size = 18 }: { brand: string; size?: number }) {
  const chosen = marks[brand.trim()] ?? other;
  const border = 'border' in chosen ? chosen.border : undefined;
  return (
    <svg className="brand-icon" width={size} height={size} viewBox="0 0 24 24" aria-hidden="true">
      <rect
        x={border ? 0.5 : 0}
        y={border ? 0.5 : 0}
        width={border ? 23 : 24}
        height={border ? 23 : 24}
        rx="6"
        fill={chosen.bg}
        stroke={border}
        strokeWidth={border ? 1 : 0}
      />
      {chosen.mark}
    </svg>
  );
}
