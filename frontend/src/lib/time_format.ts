const two = (n: number) => String(n).padStart(2, '0');

// Local clock time, 24-hour: HH:MM:SS.
export function clockTime(date: Date): string {
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

// Local calendar date: YYYY-MM-DD.
export function localDate(date: Date): string {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

// Local date and time to the minute: YYYY-MM-DD HH:MM. A text the clock
// cannot read (the relay formats its own times) is shown as it came.
export function dateTime(value: Date | string | null | undefined): string {
  if (value == null || value === '') return '';
  const date = value instanceof Date ? value : new Date(value);
  if (Number.isNaN(date.getTime())) return String(value);
  return `${localDate(date)} ${two(date.getHours())}:${two(date.getMinutes())}`;
}
